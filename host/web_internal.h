// What the files of the page's host share: the page's side that the run
// was started with. Internal to host/.
#pragma once

#include "host/web_io.h"

namespace host {

const WebIo& webIo();

}  // namespace host
