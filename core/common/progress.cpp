#include "core/common/progress.h"

#include <ctime>

namespace Core {

Progress::Progress() { Touch(); }
Progress::~Progress() = default;

void Progress::Touch() { timestamp_ = static_cast<int64_t>(std::time(nullptr)); }

void Progress::SetTotal(uint32_t total) {
    total_ = total;
    Touch();
}

void Progress::SetCurrent(uint32_t current) {
    current_ = current;
    Touch();
}

void Progress::SetMessage(const std::u16string& message) {
    message_ = message;
    Touch();
}

void Progress::SetApplicationData(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (size == 0)
        applicationData_.clear();
    else
        applicationData_.assign(bytes, bytes + size);
    Touch();
}

void Progress::SetTimestamp(int64_t timestamp) { timestamp_ = timestamp; }

}  // namespace Core
