#include <gtest/gtest.h>

#include "d88/d88_image.h"
