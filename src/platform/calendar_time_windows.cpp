#include "platform/calendar_time.h"

namespace records {

std::tm LocalCalendar(std::time_t when) {
    std::tm parts{};
    localtime_s(&parts, &when);
    return parts;
}

}  // namespace records
