#include "platform/calendar_time.h"

namespace platform {

std::tm LocalCalendar(std::time_t when) {
    std::tm parts{};
    localtime_s(&parts, &when);
    return parts;
}

}  // namespace platform
