/*
 * Drives the in-memory IStream through its public calls. Each test builds its own stream over
 * given bytes, moves or changes it with Read, Write, Seek and SetSize, then compares what comes
 * back, often by fetching the whole content with GetMemoryStreamBytes. Nothing is shared between
 * tests. A stub IStream at the end covers the case where that helper is handed another
 * implementation.
 */
#include <gtest/gtest.h>

#include <string>

#include "ole/ole.h"

namespace {

ComPtr<IStream> Stream(const std::string& bytes) {
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnMemory(bytes.data(), bytes.size(), s.Put()), S_OK);
    return s;
}

TEST(MemoryStream, ReadsTheInitialBytesThenReportsTheShortRead) {
    auto s = Stream("abcdef");
    char buf[4] = {};
    ULONG got = 0;
    EXPECT_EQ(s->Read(buf, 4, &got), S_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Four of the six bytes are gone, so two remain for a request of four; the next read finds
    // none and reports 0, still as S_FALSE and not as an error.
    EXPECT_EQ(s->Read(buf, 4, &got), S_FALSE) << "fewer bytes only at the end";
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(s->Read(buf, 4, &got), S_FALSE);
    EXPECT_EQ(got, 0u);
}

TEST(MemoryStream, WriteSeekReadRoundTrip) {
    auto s = Stream("");
    // The data starts with zero bytes, so the comparisons below build strings with an explicit
    // length; without it they would compare empty text.
    const char state[22] = {0x00, 0x00, 0x01, 0x00, 0x10, 0x05, 0,    0, (char)0xC2, 0x01, 0,
                            0,    0,    0,    0,    0,    0x79, 0x03, 0, 0,          8,    0};
    ULONG wrote = 0;
    ASSERT_EQ(s->Write(state, sizeof state, &wrote), S_OK);
    EXPECT_EQ(wrote, 22u);
    uint64_t pos = 99;
    ASSERT_EQ(s->Seek(0, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(pos, 0u);
    char back[22] = {};
    ULONG got = 0;
    ASSERT_EQ(s->Read(back, sizeof back, &got), S_OK);
    EXPECT_EQ(std::string(back, 22), std::string(state, 22));
    std::string bytes;
    ASSERT_EQ(GetMemoryStreamBytes(s.Get(), &bytes), S_OK);
    EXPECT_EQ(bytes, std::string(state, 22));
}

TEST(MemoryStream, OverwriteInTheMiddleKeepsTheRest) {
    auto s = Stream("0123456789");
    // Position 10 - 4 = 6, so the write replaces "67" and the size stays 10.
    ASSERT_EQ(s->Seek(-4, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(s->Write("AB", 2, nullptr), S_OK);
    std::string bytes;
    ASSERT_EQ(GetMemoryStreamBytes(s.Get(), &bytes), S_OK);
    EXPECT_EQ(bytes, "012345AB89");
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros) {
    auto s = Stream("ab");
    // Position 2 + 2 = 4, so bytes 2 and 3 become the gap and "z" lands at index 4, five bytes in
    // all.
    ASSERT_EQ(s->Seek(2, STREAM_SEEK_END, nullptr), S_OK);
    ASSERT_EQ(s->Write("z", 1, nullptr), S_OK);
    std::string bytes;
    ASSERT_EQ(GetMemoryStreamBytes(s.Get(), &bytes), S_OK);
    EXPECT_EQ(bytes, std::string("ab\0\0z", 5));
}

TEST(MemoryStream, SeekRefusesPositionsBeforeTheStartAndUnknownOrigins) {
    auto s = Stream("abc");
    uint64_t pos = 0;
    ASSERT_EQ(s->Seek(1, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(s->Seek(-2, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
    // 3 + INT64_MAX does not fit a signed 64-bit position; it must be refused, not wrap to a
    // negative one.
    EXPECT_EQ(s->Seek(INT64_MAX, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
    char c = 0;
    ULONG got = 0;
    ASSERT_EQ(s->Read(&c, 1, &got), S_OK);
    EXPECT_EQ(c, 'b') << "a refused seek leaves the position alone";
}

TEST(MemoryStream, SetSizeTruncates) {
    auto s = Stream("abcdef");
    ASSERT_EQ(s->SetSize(3), S_OK);
    std::string bytes;
    ASSERT_EQ(GetMemoryStreamBytes(s.Get(), &bytes), S_OK);
    EXPECT_EQ(bytes, "abc");
}

TEST(MemoryStream, AnswersOnlyItsInterfaces) {
    auto s = Stream("x");
    ComPtr<IUnknown> unk;
    EXPECT_EQ(s->QueryInterface(IID_IUnknown, unk.PutVoid()), S_OK);
    ComPtr<ISequentialStream> seq;
    EXPECT_EQ(s->QueryInterface(IID_ISequentialStream, seq.PutVoid()), S_OK);
    // A non-null start value, so the null below proves that the refused query cleared the pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

// A stream of another kind, to show GetMemoryStreamBytes does not guess.
struct ForeignStream final : IStream {
    HRESULT QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the counts are constants and nothing is ever
    // deleted.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
};

TEST(MemoryStream, BytesOfAForeignStreamAreRefused) {
    ForeignStream f;
    std::string bytes = "unchanged";
    EXPECT_EQ(GetMemoryStreamBytes(&f, &bytes), E_INVALIDARG);
    EXPECT_EQ(bytes, "unchanged");
}

}  // namespace
