/*
 * Each binding first calls Prepare, which skips it once any earlier binding has failed and
 * otherwise records its control. Fail can then show its message through the dialog's application
 * message box and name that recorded control as the failed one. Text, Check and Selection copy in
 * one direction or the other according to saving_. Int also parses the text when saving.
 */
#include "framework/data_exchange.h"

#include "framework/dialog.h"
#include "framework/integer_text.h"

namespace framework {

namespace {

// The platform's own validation messages.
constexpr char kEnterInteger[] = "Enter an integer.";

// For min 0 and max 1567 this gives "Enter an integer between 0 and 1567.".
std::string EnterIntegerBetween(int min, int max) {
  return "Enter an integer between " + FormatDecimalInt(min) + " and " + FormatDecimalInt(max) + ".";
}

}  // namespace

bool DataExchange::Prepare(int controlId) {
  if (Failed()) return false;
  lastControl_ = controlId;
  return true;
}

void DataExchange::Fail(const std::string& message) {
  dialog_.AppMessageBox(message);
  failedControl_ = lastControl_;
}

void DataExchange::Text(int controlId, std::string& value) {
  if (!Prepare(controlId)) return;
  if (saving_) {
    value = dialog_.GetItemText(controlId);
  } else {
    dialog_.SetItemText(controlId, value);
  }
}

void DataExchange::Int(int controlId, int& value) {
  if (!Prepare(controlId)) return;
  if (!saving_) {
    dialog_.SetItemText(controlId, FormatDecimalInt(value));
    return;
  }
  // When the text does not parse, value is left untouched and Fail records this control.
  const std::optional<int> parsed = ParseDecimalInt(dialog_.GetItemText(controlId));
  if (!parsed) {
    Fail(kEnterInteger);
    return;
  }
  value = *parsed;
}

void DataExchange::MinMaxInt(int value, int min, int max) {
  // It names no control of its own, so a failure is charged to lastControl_ from the binding just
  // before. It is skipped after a failed conversion, so only that conversion's message is shown.
  if (!saving_ || Failed()) return;
  if (value < min || value > max) Fail(EnterIntegerBetween(min, max));
}

void DataExchange::Check(int controlId, bool& checked) {
  if (!Prepare(controlId)) return;
  if (saving_) {
    checked = dialog_.IsItemChecked(controlId);
  } else {
    dialog_.CheckItem(controlId, checked);
  }
}

void DataExchange::Selection(int controlId, int& index) {
  if (!Prepare(controlId)) return;
  if (saving_) {
    index = dialog_.Selection(controlId);
  } else {
    dialog_.Select(controlId, index);
  }
}

}  // namespace framework
