/*
 * Returns the patcher program's bytes, which lie between two linker-level symbols, as one view
 * from begin to end.
 */
#include "patcher/patcher_image.h"

extern "C" const char quilvo_patcher_image_begin[];
extern "C" const char quilvo_patcher_image_end[];

namespace quilvo::patch {

std::string_view PatcherImage() {
  return {quilvo_patcher_image_begin,
          static_cast<size_t>(quilvo_patcher_image_end - quilvo_patcher_image_begin)};
}

}  // namespace quilvo::patch
