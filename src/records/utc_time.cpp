#include "records/utc_time.h"

#include <algorithm>
#include <cstdio>

namespace records {

namespace {

struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

// The date of the proleptic Gregorian calendar `days` after 1970-01-01, by arithmetic: the
// C library's gmtime refuses times before 1970 on Windows.
CivilDate DateOfDay(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Floor division, so that times before 1970 fall in the day and second they are in.
std::int64_t FloorDiv(std::int64_t value, std::int64_t by) { return value / by - (value % by < 0 ? 1 : 0); }

}  // namespace

std::string FormatUtc(std::chrono::system_clock::time_point when) {
    const std::int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::int64_t seconds = FloorDiv(millis, 1000);
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t ofDay = seconds - days * 86400;
    const CivilDate date = DateOfDay(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<int>(ofDay / 3600), static_cast<int>(ofDay / 60 % 60),
                  static_cast<int>(ofDay % 60), static_cast<int>(millis - seconds * 1000));
    return text;
}

bool ClockHolds(std::int64_t utcSeconds) {
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    using Clock = std::chrono::system_clock;
    // Nanoseconds in 64 bits (1677 to 2262) on every system, and never past this system's
    // clock; whole seconds inside both, so that converting one cannot overflow.
    const auto secondsOf = [](auto duration) {
        return static_cast<std::int64_t>(duration_cast<seconds>(duration).count());
    };
    static const std::int64_t earliest = std::max(secondsOf(std::chrono::nanoseconds::min()),
                                                  secondsOf(Clock::time_point::min().time_since_epoch())) + 1;
    static const std::int64_t latest = std::min(secondsOf(std::chrono::nanoseconds::max()),
                                                secondsOf(Clock::time_point::max().time_since_epoch())) - 1;
    return utcSeconds >= earliest && utcSeconds <= latest;
}

std::string FormatUtcSeconds(std::int64_t utcSeconds) {
    if (!ClockHolds(utcSeconds)) return kInvalidTime;
    return FormatUtc(std::chrono::system_clock::time_point(std::chrono::seconds(utcSeconds)));
}

std::string LowerBoundText(const std::string& canonical) {
    return !canonical.empty() && canonical.back() == 'Z' ? canonical.substr(0, canonical.size() - 1) : canonical;
}

namespace {

// Reads exactly `count` digits at `pos`; advances `pos`.
bool ReadDigits(const std::string& text, size_t& pos, int count, int& value) {
    if (pos + static_cast<size_t>(count) > text.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + static_cast<size_t>(i)];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += static_cast<size_t>(count);
    return true;
}

bool Expect(const std::string& text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

std::optional<std::string> CanonicalUtc(const std::string& text) {
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string fraction;  // up to three digits of the seconds' fraction; empty: none given
    if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !ReadDigits(text, pos, 2, day))
        return std::nullopt;
    if (pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
        ++pos;
        if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadDigits(text, pos, 2, minute))
            return std::nullopt;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!ReadDigits(text, pos, 2, second)) return std::nullopt;
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                const size_t digits = pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
                if (pos == digits) return std::nullopt;
                fraction = text.substr(digits, std::min<size_t>(pos - digits, 3));
                fraction.resize(3, '0');
            }
        }
    }
    if (pos < text.size() && text[pos] == 'Z') ++pos;
    if (pos != text.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    char canonical[80];  // room for any int in every field, so nothing is cut
    std::snprintf(canonical, sizeof canonical, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    return std::string(canonical) + (fraction.empty() ? "" : "." + fraction) + "Z";
}

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysSinceEpoch(int year, int month, int day) {
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

std::optional<std::int64_t> UtcSeconds(const std::string& text) {
    const std::optional<std::string> canonical = CanonicalUtc(text);
    if (!canonical) return std::nullopt;
    // "YYYY-MM-DDTHH:MM:SSZ", every field checked by CanonicalUtc.
    const auto field = [&](size_t pos, size_t length) {
        int value = 0;
        for (size_t i = pos; i < pos + length; ++i) value = value * 10 + ((*canonical)[i] - '0');
        return value;
    };
    return DaysSinceEpoch(field(0, 4), field(5, 2), field(8, 2)) * 86400 + field(11, 2) * 3600 +
           field(14, 2) * 60 + field(17, 2);
}

}  // namespace records
