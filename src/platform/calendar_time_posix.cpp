#include "platform/calendar_time.h"

namespace platform {

std::tm LocalCalendar(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts;
}

}  // namespace platform
