/*
 * Returns the linked-in helper image as a view spanning its begin and end symbols, without copying
 * it.
 */
#include "restart/helper_image.h"

extern "C" const char quilvo_helper_image_begin[];
extern "C" const char quilvo_helper_image_end[];

namespace quilvo::restart {

std::string_view HelperImage() {
  return {quilvo_helper_image_begin,
          static_cast<size_t>(quilvo_helper_image_end - quilvo_helper_image_begin)};
}

}  // namespace quilvo::restart
