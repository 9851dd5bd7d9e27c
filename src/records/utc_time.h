#pragma once
// Times of records: UTC, ISO 8601, to the millisecond: "YYYY-MM-DDTHH:MM:SS.mmmZ", so that
// the text order of two such times is their time order. Files of older programs hold whole
// seconds ("YYYY-MM-DDTHH:MM:SSZ"), which are read as they are.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace records {

std::string FormatUtc(std::chrono::system_clock::time_point when);

// The canonical form of a UTC date or date-time as an operator types it: "2026-12-15",
// "2026-12-15T08:30", "2026-12-15 08:30:05", with or without a final 'Z' and with
// fractional seconds (kept to the millisecond: "08:30:05.5" is "08:30:05.500Z"). Without a
// fraction the form is "YYYY-MM-DDTHH:MM:SSZ". nullopt for anything else, or for a date that
// does not exist.
std::optional<std::string> CanonicalUtc(const std::string& text);

// Seconds since 1970-01-01T00:00:00Z of any text CanonicalUtc takes; nullopt for the rest.
// Computed from the calendar fields, so it does not depend on the system's time zone.
std::optional<std::int64_t> UtcSeconds(const std::string& text);

// Whether UTC seconds since 1970 are a time the system clock holds on every system: 64-bit
// nanoseconds, from 1677 to 2262. Later ones would wrap round to long ago.
bool ClockHolds(std::int64_t utcSeconds);

// FormatUtc of UTC seconds since 1970; kInvalidTime for one the clock does not hold.
std::string FormatUtcSeconds(std::int64_t utcSeconds);
constexpr char kInvalidTime[] = "invalid time";

// The part of a canonical time that orders it against times of either precision: the time
// without its final 'Z' ("2026-12-15T08:30:00"); every stored time at or after it is
// greater or equal as text.
std::string LowerBoundText(const std::string& canonical);

}  // namespace records
