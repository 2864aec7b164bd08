// A growable in-memory IStream, the medium hosts use to save and load control state.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "ole/com.h"
#include "ole/ole.h"

namespace {

// Private id that lets GetMemoryStreamBytes recognise our own streams without dynamic_cast.
constexpr IID IID_MemoryStreamImpl = {
    0x6B1E0C52, 0x3A8D, 0x4F0E, {0x9C, 0x21, 0x5D, 0x7A, 0x10, 0xE4, 0x33, 0x81}};

// Reads and writes share one position. Only the reference count is atomic, so calls from several
// threads on one stream need a lock of the caller's.
class MemoryStream final : public IStream {
public:
    explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        // Must be answered here, before the public interfaces. The pointer stored is a
        // MemoryStream*, and GetMemoryStreamBytes casts it back to exactly that type.
        if (ppv != nullptr && riid == IID_MemoryStreamImpl) {
            *ppv = this;  // no reference: an internal peek only
            return S_OK;
        }
        return ole::QueryFace(static_cast<IStream*>(this), riid,
                              {IID_ISequentialStream, IID_IStream}, ppv);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return ole::ReleaseOwned(this, refs_); }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pv == nullptr && cb != 0) {
            return STG_E_INVALIDFUNCTION;
        }
        size_t n = 0;
        // After a Seek or a SetSize the position may lie past the end. Such a read yields nothing,
        // and without this test the subtraction below would wrap.
        if (pos_ < data_.size()) {
            n = std::min<size_t>(cb, data_.size() - pos_);
            std::memcpy(pv, data_.data() + pos_, n);
            pos_ += n;
        }
        if (pcbRead != nullptr) {
            *pcbRead = static_cast<ULONG>(n);
        }
        // A short read is a success with S_FALSE: with 10 bytes, position 8 and cb 4 it returns 2
        // bytes.
        return n < cb ? S_FALSE : S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        // Set before the checks, so that a failed write reports zero bytes.
        if (pcbWritten != nullptr) {
            *pcbWritten = 0;
        }
        if (pv == nullptr && cb != 0) {
            return STG_E_INVALIDFUNCTION;
        }
        try {
            // Growing comes before copying, so running out of memory leaves content and position
            // as they were. With 4 bytes and position 6, writing 2 bytes grows the data to 8, and
            // bytes 4 and 5 are zero.
            if (pos_ + cb > data_.size()) {
                data_.resize(pos_ + cb);  // a write past the end fills the gap with zeros
            }
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        if (cb != 0) {
            std::memcpy(data_.data() + pos_, pv, cb);
        }
        pos_ += cb;
        if (pcbWritten != nullptr) {
            *pcbWritten = cb;
        }
        return S_OK;
    }

    // A position past the end is allowed and does not grow the data. On an error the position
    // stays where it was. From the end of 10 bytes, a move of -3 leads to 7.
    HRESULT Seek(int64_t move, DWORD origin, uint64_t* newPos) override {
        int64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<int64_t>(pos_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<int64_t>(data_.size());
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        // The upper bound is tested by subtraction because signed overflow is undefined. With base
        // never negative, adding a negative move cannot overflow.
        if ((move < 0 && base + move < 0) ||
            (move > 0 && base > std::numeric_limits<int64_t>::max() - move)) {
            return STG_E_INVALIDFUNCTION;
        }
        const auto target = static_cast<uint64_t>(base + move);
        // A stream is addressed with 32-bit counts; a position beyond that is a caller's mistake.
        if (target > std::numeric_limits<ULONG>::max()) {
            return STG_E_INVALIDFUNCTION;
        }
        pos_ = static_cast<size_t>(target);
        if (newPos != nullptr) {
            *newPos = pos_;
        }
        return S_OK;
    }

    // Growth is filled with zeros. The position is not moved, so after shrinking it can lie past
    // the end.
    HRESULT SetSize(uint64_t size) override {
        try {
            data_.resize(static_cast<size_t>(size));
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    const std::string& Bytes() const { return data_; }

private:
    // Starts at one, the reference that CreateStreamOnMemory passes to its caller, who must
    // release it.
    std::atomic<ULONG> refs_{1};
    std::string data_;
    size_t pos_ = 0;
};

}  // namespace

// Copies the bytes, so the caller may free the buffer afterwards. The new stream stands at
// position 0; null data with size 0 makes an empty stream.
HRESULT CreateStreamOnMemory(const void* data, size_t size, IStream** ppStm) {
    if (ppStm == nullptr) {
        return E_POINTER;
    }
    *ppStm = nullptr;
    if (data == nullptr && size != 0) {
        return E_INVALIDARG;
    }
    try {
        std::string bytes =
            size != 0 ? std::string(static_cast<const char*>(data), size) : std::string();
        *ppStm = new MemoryStream(std::move(bytes));
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Copies the whole content whatever the current position, which it leaves alone. A stream that
// does not answer the private id is refused with E_INVALIDARG.
HRESULT GetMemoryStreamBytes(IStream* pStm, std::string* out) {
    if (pStm == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    // Must not be released, since the private id hands out the pointer without adding a reference.
    void* impl = nullptr;
    if (FAILED(pStm->QueryInterface(IID_MemoryStreamImpl, &impl)) || impl == nullptr) {
        return E_INVALIDARG;
    }
    try {
        *out = static_cast<MemoryStream*>(impl)->Bytes();
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
