// What the server refuses before any route sees a request: what cpp-httplib lets through but HTTP/1.1 calls
// malformed, a transfer coding it does not understand, and a post from a page of another site.
#pragma once

#include <httplib.h>

namespace workbench {

// The status a request is refused with (400, 403 or 501), or 0 when it may go on to its route.
int refusal(const httplib::Request& request);

}  // namespace workbench
