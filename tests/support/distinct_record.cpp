/*
 * Fills a unit record by walking the field table, with most values derived from the field's index,
 * and compares two records by walking the same table. A field added to the table is therefore
 * filled and compared without a change here, unless its text has to follow a format of its own.
 */
#include "support/distinct_record.h"

#include <cstdio>
#include <type_traits>
#include <variant>

namespace sl_test {

namespace {

using records::FieldForm;
using records::FieldRole;
using records::RecordField;

// The text of field number `n`: valid in its place (a time, a unit id, a kind, a result).
std::string DistinctText(const RecordField& field, size_t n) {
    char text[40];
    if (field.role == FieldRole::Time) {
        // The index becomes the minute, so field 7 gets 08:07:00.125; the time stays valid only
        // for indexes below 60.
        std::snprintf(text, sizeof text, "2026-12-15T08:%02zu:00.125Z", n);
        return text;
    }
    if (field.role == FieldRole::UnitId) {
        // The offset keeps the id from being all zeros at index 0; index 4 gives 29 zeros followed
        // by ac0.
        std::snprintf(text, sizeof text, "%032zx", n + 0xabc);
        return text;
    }
    if (field.member == records::FieldMember(&records::UnitRecord::kind)) return "read-back";
    if (field.member == records::FieldMember(&records::UnitRecord::result)) return "timed out";
    // The quotes, the comma and the three-byte euro sign make faulty escaping or encoding show up
    // as a difference.
    return std::string(field.name) + " \"" + std::to_string(n) + "\", \xE2\x82\xAC";
}

std::string Shown(const records::FieldValue& value) {
    return std::visit(
        [](const auto& v) {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>)
                return '"' + v + '"';
            else
                return std::to_string(v);
        },
        value);
}

}  // namespace

records::UnitRecord DistinctRecord() {
    records::UnitRecord record;
    for (size_t n = 0; n < records::kRecordFieldCount; ++n) {
        const RecordField& field = records::kRecordFields[n];
        switch (records::FormOf(field)) {
        case FieldForm::Text: records::SetValue(field, record, DistinctText(field, n)); break;
        case FieldForm::Whole: records::SetValue(field, record, static_cast<std::int64_t>(100 + n)); break;
        // Above 4294967295, so a size cut to 32 bits on the way comes back changed.
        case FieldForm::Size: records::SetValue(field, record, static_cast<std::uint64_t>(5000000000ULL + n)); break;
        // A quarter is exact in binary, so the values can be compared with plain inequality.
        case FieldForm::Number: records::SetValue(field, record, 0.25 + static_cast<double>(n)); break;
        }
    }
    return record;
}

std::string DifferentFields(const records::UnitRecord& got, const records::UnitRecord& expected) {
    std::string differences;
    for (const RecordField& field : records::kRecordFields) {
        if (!records::IsSent(field)) continue;
        const records::FieldValue gotValue = records::GivenValueOf(field, got);
        const records::FieldValue expectedValue = records::GivenValueOf(field, expected);
        if (gotValue != expectedValue)
            differences += std::string(field.name) + ": got " + Shown(gotValue) + ", expected " +
                           Shown(expectedValue) + "\n";
    }
    return differences;
}

}  // namespace sl_test
