#include "enterprise/common/por/error_compare.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace Por {
namespace Util {

namespace {

using Record = Common::ErrorRecord;

int Sign(int value) { return (value > 0) - (value < 0); }

std::size_t WideLength(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int CompareFieldOfRecords(const char* name, const Record* left, const Record* right) {
  const char16_t* leftWide = left ? left->type->GetWideField(left, name) : nullptr;
  const char16_t* rightWide = right ? right->type->GetWideField(right, name) : nullptr;
  if (leftWide != nullptr && rightWide != nullptr) {
    const std::size_t leftLength = WideLength(leftWide);
    const std::size_t rightLength = WideLength(rightWide);
    if (leftLength != rightLength) return leftLength < rightLength ? -1 : 1;
    // The units as they lie in memory (little-endian: low byte first), the terminating zero included.
    return Sign(std::memcmp(leftWide, rightWide, (leftLength + 1) * sizeof(char16_t)));
  }
  if (leftWide != nullptr) return 1;
  if (rightWide != nullptr) return -1;

  const char* leftAnsi = left ? left->type->GetAnsiField(left, name) : nullptr;
  const char* rightAnsi = right ? right->type->GetAnsiField(right, name) : nullptr;
  if (leftAnsi != nullptr && rightAnsi != nullptr) return Sign(std::strcmp(leftAnsi, rightAnsi));
  if (leftAnsi != nullptr) return 1;
  if (rightAnsi != nullptr) return -1;

  const std::uint64_t leftNumber = left ? left->type->GetNumberField(left, name) : 0;
  const std::uint64_t rightNumber = right ? right->type->GetNumberField(right, name) : 0;
  // Descending: the record holding the greater number comes first.
  const auto difference = static_cast<std::int64_t>(rightNumber - leftNumber);
  return difference < 0 ? -1 : (difference == 0 ? 0 : 1);
}

int CompareFieldsOfRecords(const Record* left, const Record* right) {
  const char* leftList = left ? left->type->GetFieldNames(left) : nullptr;
  const char* rightList = right ? right->type->GetFieldNames(right) : nullptr;
  if (leftList == nullptr && rightList == nullptr) return 0;
  if (rightList == nullptr) return 1;
  if (leftList == nullptr) return -1;
  std::string name;
  for (;;) {
    // Only the names followed by a comma take part; the last name of each list ("$module") does not.
    const char* leftComma = std::strchr(leftList, ',');
    const char* rightComma = std::strchr(rightList, ',');
    if (leftComma == nullptr && rightComma == nullptr) return 0;
    if (rightComma == nullptr) return 1;
    if (leftComma == nullptr) return -1;
    const auto leftLength = static_cast<std::size_t>(leftComma - leftList);
    const auto rightLength = static_cast<std::size_t>(rightComma - rightList);
    const int byBytes = Sign(std::memcmp(leftList, rightList, std::min(leftLength, rightLength)));
    if (byBytes != 0) return byBytes;
    if (leftLength != rightLength) return leftLength < rightLength ? -1 : 1;
    name.assign(leftList, leftLength);
    const int byField = CompareFieldOfRecords(name.c_str(), left, right);
    if (byField != 0) return byField;
    leftList = leftComma + 1;
    rightList = rightComma + 1;
  }
}

// The order of two chains. Codes are compared down the chains; when they agree to the end, the fields
// decide from the deepest pair of records back to the heads (as a recursion over the reasons would), so a
// long chain read from a peer costs no stack.
int CompareChains(const Record* left, const Record* right) {
  std::vector<std::pair<const Record*, const Record*>> matched;
  int terminal = 0;
  for (;;) {
    if (left == nullptr) {
      terminal = (right == nullptr || right->code == 0) ? 0 : -1;
      break;
    }
    if (right == nullptr) {
      terminal = left->code != 0 ? 1 : 0;
      break;
    }
    if (left->code != right->code) {
      terminal = left->code < right->code ? -1 : 1;
      break;
    }
    if (left->code == 0) break;
    matched.emplace_back(left, right);
    left = left->reason;
    right = right->reason;
  }
  if (terminal != 0) return terminal;
  for (auto pair = matched.rbegin(); pair != matched.rend(); ++pair) {
    const int byFields = CompareFieldsOfRecords(pair->first, pair->second);
    if (byFields != 0) return byFields;
  }
  return 0;
}

}  // namespace

int CompareErrors(const Common::Error& left, const Common::Error& right) {
  return CompareChains(left.GetRecord(), right.GetRecord());
}

int CompareErrorValues(const View::ErrorValue& left, const View::ErrorValue& right) {
  return CompareErrors(left.Get(), right.Get());
}

int CompareErrorFields(const Common::Error& left, const Common::Error& right) {
  return CompareFieldsOfRecords(left.GetRecord(), right.GetRecord());
}

int CompareErrorField(const char* name, const Common::Error& left, const Common::Error& right) {
  return CompareFieldOfRecords(name, left.GetRecord(), right.GetRecord());
}

}  // namespace Util
}  // namespace Por
