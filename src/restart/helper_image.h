// The restart helper program (wusetup.exe), as the engine carries it: the SZDD-compressed
// image of the helper built with this engine, put into the library at build time. The engine
// writes it out and expands it when it hands a restart over (see the engine's restart steps).
#pragma once

#include <string_view>

namespace quilvo::restart {

// The compressed image, exactly as stored: an SZDD header naming the expanded file's last
// character ('e', so that "wusetup.ex_" expands to "wusetup.exe") and the compressed data.
// Static storage; never empty in a complete build.
std::string_view HelperImage();

}  // namespace quilvo::restart
