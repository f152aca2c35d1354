// The live page, HTML with its style and script inline, built into acqhost from
// live_page.html: served whole, it needs no file of the disk nor any other server.
#pragma once

#include <string_view>

namespace pesecom::acqhost {

std::string_view LivePage();

}  // namespace pesecom::acqhost
