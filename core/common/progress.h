#pragma once
// The progress of a long-running operation as services report it: how much is to be done, how much is
// done, a message, opaque data of the reporting application and the time of the last change. Its writer,
// reader and traits are in enterprise/serialize/progress_io.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Core {

class Progress {
public:
    // Total 0, Current 0, no message or data, stamped now.
    Progress();
    ~Progress();

    // Every setter but SetTimestamp stamps the record with the current time.
    void SetTotal(uint32_t total);
    uint32_t GetTotal() const { return total_; }
    void SetCurrent(uint32_t current);
    uint32_t GetCurrent() const { return current_; }
    void SetMessage(const std::u16string& message);
    const std::u16string& GetMessage() const { return message_; }
    // The data becomes exactly these bytes (size 0: none).
    void SetApplicationData(const void* data, size_t size);
    const uint8_t* GetApplicationData() const { return applicationData_.empty() ? nullptr : applicationData_.data(); }
    size_t GetApplicationDataSize() const { return applicationData_.size(); }
    // Seconds since 1970-01-01 00:00 UTC.
    void SetTimestamp(int64_t timestamp);
    int64_t GetTimestamp() const { return timestamp_; }

private:
    void Touch();

    uint32_t total_ = 0;
    uint32_t current_ = 0;
    std::u16string message_;
    std::vector<uint8_t> applicationData_;
    int64_t timestamp_ = 0;
};

}  // namespace Core
