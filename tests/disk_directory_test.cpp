#include <gtest/gtest.h>

#include "tool/disk_directory.h"
