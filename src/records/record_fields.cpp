/*
 * Gives generic access to a unit record through the field table, so that callers can loop over
 * fields without knowing their types. Each accessor visits the field's member pointer and picks a
 * branch by the member's type. GivenValueOf and SetValue are the two directions of one mapping,
 * through the four forms of FieldValue; a change to how one of them treats a type has to be made
 * in the other and in FormOf too.
 */
#include "records/record_fields.h"

#include <optional>
#include <stdexcept>

namespace records {

namespace {

// Joins several lambdas into one callable, so that std::visit chooses among them by overload
// resolution on the member pointer's type.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its types from the lambdas in the braces.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string SentColumns() {
    std::string list;
    // The separator depends on the list and not on the position, because the table's first field,
    // the row number, is skipped: the text starts with "start_time" and no comma.
    for (const RecordField& field : kRecordFields)
        if (IsSent(field)) list += (list.empty() ? "" : ", ") + std::string(field.name);
    return list;
}

const RecordField& FieldOf(FieldMember member) {
    // Two variants are equal only when both the member type and the pointer match, so port_device
    // and port_by_path, both strings, are still told apart.
    for (const RecordField& field : kRecordFields)
        if (field.member == member) return field;
    throw std::logic_error("a UnitRecord member without a field");
}

FieldForm FormOf(const RecordField& field) {
    // The last lambda takes whatever the others do not. A new member type would therefore count as
    // text here, while GivenValueOf, which has no such branch, would stop compiling.
    return std::visit(Overloaded{
                          [](std::int64_t UnitRecord::*) { return FieldForm::Whole; },
                          [](int UnitRecord::*) { return FieldForm::Whole; },
                          [](std::uint64_t UnitRecord::*) { return FieldForm::Size; },
                          [](double UnitRecord::*) { return FieldForm::Number; },
                          [](auto) { return FieldForm::Text; },  // texts, kinds and results
                      },
                      field.member);
}

FieldValue GivenValueOf(const RecordField& field, const UnitRecord& record) {
    return std::visit(Overloaded{
                          [&](std::string UnitRecord::*member) -> FieldValue { return record.*member; },
                          [&](std::int64_t UnitRecord::*member) -> FieldValue { return record.*member; },
                          [&](int UnitRecord::*member) -> FieldValue {
                              // FieldValue has no int form, so the cast names the signed 64-bit
                              // one, which FormOf calls Whole.
                              return static_cast<std::int64_t>(record.*member);
                          },
                          [&](std::uint64_t UnitRecord::*member) -> FieldValue { return record.*member; },
                          [&](double UnitRecord::*member) -> FieldValue { return record.*member; },
                          [&](UnitKind UnitRecord::*member) -> FieldValue {
                              return std::string(KindName(record.*member));
                          },
                          [&](UnitResult UnitRecord::*member) -> FieldValue {
                              return std::string(ResultName(record.*member));
                          },
                      },
                      field.member);
}

FieldValue ValueOf(const RecordField& field, const UnitRecord& record) {
    // A port name computed by the record replaces the stored member here; a caller that must keep
    // the stored one uses GivenValueOf.
    if (field.role == FieldRole::PortName) return record.PortName();
    return GivenValueOf(field, record);
}

bool SetValue(const RecordField& field, UnitRecord& record, const FieldValue& value) {
    // At most one of these is non-null, since the value holds one form. The branches below use
    // them as the test for a matching form.
    const auto* text = std::get_if<std::string>(&value);
    const auto* whole = std::get_if<std::int64_t>(&value);
    return std::visit(Overloaded{
                          [&](std::string UnitRecord::*member) {
                              if (text) record.*member = *text;
                              return text != nullptr;
                          },
                          [&](std::int64_t UnitRecord::*member) {
                              if (whole) record.*member = *whole;
                              return whole != nullptr;
                          },
                          [&](int UnitRecord::*member) {
                              if (whole) record.*member = static_cast<int>(*whole);
                              return whole != nullptr;
                          },
                          [&](std::uint64_t UnitRecord::*member) {
                              // The form must match exactly: a signed whole number is refused for
                              // a size, even when it is positive.
                              const auto* size = std::get_if<std::uint64_t>(&value);
                              if (size) record.*member = *size;
                              return size != nullptr;
                          },
                          [&](double UnitRecord::*member) {
                              const auto* number = std::get_if<double>(&value);
                              if (number) record.*member = *number;
                              return number != nullptr;
                          },
                          [&](UnitKind UnitRecord::*member) {
                              if (!text) return false;
                              const std::optional<UnitKind> kind = KindFromName(*text);
                              // The member is overwritten even when the name is unknown, so a
                              // caller that needs the old kind must not count on a false return
                              // leaving it alone. Only a value that is not text leaves it
                              // untouched.
                              record.*member = kind.value_or(UnitKind::Upgrade);
                              return kind.has_value();
                          },
                          [&](UnitResult UnitRecord::*member) {
                              if (!text) return false;
                              const std::optional<UnitResult> result = ResultFromName(*text);
                              // An unknown result name falls back to a failure, so that it cannot
                              // pass for a good unit.
                              record.*member = result.value_or(UnitResult::Failed);
                              return result.has_value();
                          },
                      },
                      field.member);
}

}  // namespace records
