#pragma once
// A moment's local calendar fields, thread-safe (the C library's localtime shares one
// result between threads). UTC times are written by arithmetic (utc_time.h).
#include <ctime>

namespace platform {

std::tm LocalCalendar(std::time_t when);

}  // namespace platform
