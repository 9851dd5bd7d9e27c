#pragma once
// A moment's calendar fields, thread-safe (the C library's gmtime and localtime share one
// result between threads).
#include <ctime>

namespace records {

std::tm UtcCalendar(std::time_t when);
std::tm LocalCalendar(std::time_t when);

}  // namespace records
