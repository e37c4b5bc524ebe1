// PNG through the Windows Imaging Component: rows collected into strips for
// IWICBitmapFrameEncode::WritePixels, the encoded bytes through an IStream
// over the output.
#if defined(_WIN32)

#define COBJMACROS
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <new>
#include <vector>

#include "writers.h"

namespace host {

namespace {

// The output as a COM stream. WIC asks where it is (a seek by 0 from the
// current position) even when it writes straight on; a real move needs an
// output that can seek.
class OutputIStream : public IStream {
public:
    explicit OutputIStream(OutputStream& out) : out_(out) {}
    // ISequentialStream and IStream form a single inheritance chain down from IUnknown, so one
    // pointer answers all three ids. As COM requires, a pointer handed out carries its own
    // reference, and a refused id leaves the caller with null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the encoder's stack frame; the count only has to balance.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }

    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG* read) override {
        if (read != nullptr) *read = 0;
        return STG_E_ACCESSDENIED;
    }
    // The count written stays 0 and the position does not move when the output refuses the bytes.
    // The error code goes back to WIC, and the encoder's fail() later prefers the output's own
    // reason to it.
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override {
        if (written != nullptr) *written = 0;
        if (!out_.write(data, size)) return STG_E_WRITEFAULT;
        if (written != nullptr) *written = size;
        pos_ += size;
        // The size is a high-water mark, because a write after a seek back need not extend the
        // stream: 100 bytes, a seek to 8 and 4 more leave the position at 12 and the size at 100.
        if (pos_ > size_) size_ = pos_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* newPos) override {
        // An unknown origin gives -1 and is refused below, as is a target before the start.
        int64_t base = origin == STREAM_SEEK_SET   ? 0
                       : origin == STREAM_SEEK_CUR ? static_cast<int64_t>(pos_)
                       : origin == STREAM_SEEK_END ? static_cast<int64_t>(size_)
                                                   : -1;
        if (base < 0) return STG_E_INVALIDFUNCTION;
        int64_t to = base + move.QuadPart;
        if (to < 0) return STG_E_INVALIDFUNCTION;
        // A target equal to the current position never touches the output, so a pipe passes too:
        // after 100 bytes, a move of 0 from the current position just reports 100. From the end, a
        // move of -10 gives 90 and needs a seekable output. A failed seek leaves the position as
        // it was.
        if (static_cast<uint64_t>(to) != pos_) {
            if (!out_.seekable() || !out_.seekTo(static_cast<uint64_t>(to)))
                return STG_E_INVALIDFUNCTION;
            pos_ = static_cast<uint64_t>(to);
        }
        if (newPos != nullptr) newPos->QuadPart = pos_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    // Write has already handed its bytes to the output, so nothing is held back here to commit.
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (stat == nullptr) return STG_E_INVALIDPOINTER;
        // The cleared structure also has a null name, so a caller that asked for one has nothing
        // to free.
        memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (clone != nullptr) *clone = nullptr;
        return E_NOTIMPL;
    }

private:
    OutputStream& out_;
    // Starts at 1 for the encoder that holds this object as a member. Reaching 0 deletes nothing.
    ULONG refs_ = 1;
    uint64_t pos_ = 0, size_ = 0;
};

// Nulls the caller's pointer as well, so releasing twice, or after a begin() that stopped halfway,
// does nothing.
template <typename T>
void release(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

class WicEncoder : public PngEncoder {
public:
    explicit WicEncoder(OutputStream& out) : out_(out), stream_(out) {}
    // The interfaces go before COM is closed, and stream_, a member, outlives this body, so WIC
    // can still call it while being released. COM is set up per thread: destroy the encoder on the
    // thread that ran begin().
    ~WicEncoder() override {
        release(frame_);
        release(encoder_);
        release(factory_);
        if (comReady_) CoUninitialize();
    }
    bool begin(uint32_t width, uint32_t height, const PngPlan& plan) override {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model. That is
        // usable, but the call took no reference, so comReady_ stays false and the destructor
        // leaves COM alone.
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) return fail("COM", hr);
        comReady_ = SUCCEEDED(hr);
        width_ = width;
        height_ = height;
        rgb_ = plan.color == PngColor::Rgb;
        rowBytes_ = pngRowBytes(width, plan);
        // Rounds up to a multiple of 4: 15 bytes become 16. The padding keeps the zeros strip_ is
        // filled with, since writeRow copies only the pixels.
        stride_ = (rowBytes_ + 3) & ~size_t{3};
        // Strips of about a megabyte, a row at least.
        stripRows_ = static_cast<uint32_t>(stride_ >= (1u << 20) ? 1 : (1u << 20) / stride_);
        // A stride of 5760 gives 1048576 / 5760 = 182 rows; a picture of 50 rows needs only 50.
        if (stripRows_ > height) stripRows_ = height;
        try {
            strip_.assign(stride_ * stripRows_, 0);
        } catch (const std::bad_alloc&) {
            return fail("out of memory for a strip of PNG rows");
        }

        hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory_));
        if (FAILED(hr)) return fail("the imaging component", hr);
        hr = factory_->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder_);
        if (FAILED(hr)) return fail("its PNG encoder", hr);
        hr = encoder_->Initialize(&stream_, WICBitmapEncoderNoCache);
        if (FAILED(hr)) return fail("starting the PNG", hr);
        IPropertyBag2* props = nullptr;
        hr = encoder_->CreateNewFrame(&frame_, &props);
        if (FAILED(hr)) return fail("a PNG frame", hr);
        // The options count only if they are in the bag before the frame is initialized with it.
        setFilter(props, plan);
        hr = frame_->Initialize(props);
        // Released before the result is looked at, so that a failure does not leak the bag.
        release(props);
        if (FAILED(hr)) return fail("a PNG frame", hr);
        hr = frame_->SetSize(width, height);
        if (FAILED(hr)) return fail("the PNG's size", hr);

        // SetPixelFormat may put the nearest format it supports in place of the one asked for and
        // still succeed. Rows are laid out for `want` alone, so any other answer is an error.
        WICPixelFormatGUID want = formatOf(plan), got = want;
        hr = frame_->SetPixelFormat(&got);
        if (FAILED(hr) || !IsEqualGUID(want, got))
            return fail("the PNG encoder does not take this pixel layout");
        if (plan.color == PngColor::Palette && !setPalette(plan)) return false;
        return true;
    }
    // Only a row that fills the strip, or the picture's last, reaches WIC, so an output error may
    // show up many rows after its cause.
    bool writeRow(const uint8_t* row) override {
        uint8_t* dst = strip_.data() + stride_ * inStrip_;
        if (rgb_) {
            for (uint32_t x = 0; x < width_; ++x, row += 3, dst += 3) {
                dst[0] = row[2];  // WIC's 24-bit layout is blue, green, red
                dst[1] = row[1];
                dst[2] = row[0];
            }
        } else {
            memcpy(dst, row, rowBytes_);
        }
        ++rows_;
        // With strips of 182 rows, a height of 400 flushes 182, 182 and 36. The last row flushes
        // by itself, which is why finish() has no rows left to write.
        if (++inStrip_ == stripRows_ || rows_ == height_) return flushStrip();
        return true;
    }
    bool finish() override {
        if (rows_ != height_) return fail("the PNG did not get all its rows");
        // The frame must be committed before the encoder that contains it.
        HRESULT hr = frame_->Commit();
        if (FAILED(hr)) return fail("finishing the PNG frame", hr);
        hr = encoder_->Commit();
        if (FAILED(hr)) return fail("finishing the PNG", hr);
        return true;
    }
    std::string error() const override { return error_; }

private:
    static WICPixelFormatGUID formatOf(const PngPlan& plan) {
        if (plan.color == PngColor::Rgb) return GUID_WICPixelFormat24bppBGR;
        if (plan.color == PngColor::Gray) {
            switch (plan.bitDepth) {
            case 1: return GUID_WICPixelFormatBlackWhite;
            case 2: return GUID_WICPixelFormat2bppGray;
            case 4: return GUID_WICPixelFormat4bppGray;
            default: return GUID_WICPixelFormat8bppGray;
            }
        }
        switch (plan.bitDepth) {
        case 1: return GUID_WICPixelFormat1bppIndexed;
        case 2: return GUID_WICPixelFormat2bppIndexed;
        case 4: return GUID_WICPixelFormat4bppIndexed;
        default: return GUID_WICPixelFormat8bppIndexed;
        }
    }
    // Paeth for deep rows, Up for palette and packed ones, as on Linux; an
    // encoder that has no such option keeps its own choice.
    static void setFilter(IPropertyBag2* props, const PngPlan& plan) {
        if (props == nullptr) return;
        PROPBAG2 option = {};
        // An array and not a literal, because pstrName points to non-const characters.
        wchar_t name[] = L"FilterOption";
        option.pstrName = name;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UI1;
        bool deep = plan.bitDepth == 8 && plan.color != PngColor::Palette;
        value.bVal = static_cast<BYTE>(deep ? WICPngFilterPaeth : WICPngFilterUp);
        props->Write(1, &option, &value);
    }
    bool setPalette(const PngPlan& plan) {
        IWICPalette* palette = nullptr;
        HRESULT hr = factory_->CreatePalette(&palette);
        if (FAILED(hr)) return fail("a palette", hr);
        std::vector<WICColor> colors;
        // WICColor has alpha in its top byte, so 0x0000FF becomes 0xFF0000FF, an opaque blue.
        for (uint32_t c : plan.palette) colors.push_back(0xFF000000u | c);
        hr = palette->InitializeCustom(colors.data(), static_cast<UINT>(colors.size()));
        if (SUCCEEDED(hr)) hr = frame_->SetPalette(palette);
        release(palette);
        return SUCCEEDED(hr) || fail("the PNG's palette", hr);
    }
    bool flushStrip() {
        // Passes the rows filled so far, not the strip's capacity, since the last strip may be
        // short.
        HRESULT hr = frame_->WritePixels(inStrip_, static_cast<UINT>(stride_),
                                         static_cast<UINT>(stride_ * inStrip_), strip_.data());
        inStrip_ = 0;
        return SUCCEEDED(hr) || fail("writing PNG rows", hr);
    }
    // The first reason is kept, as later failures tend to follow from it. It returns false so that
    // callers can return it directly.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }
    // Without a reason from the output, the text names the step and the code, as in "PNG encoder
    // failed at COM (0x80004005)".
    bool fail(const char* what, HRESULT hr) {
        // A failed write is the output's: its reason says more than WIC's.
        std::string reason = out_.reason();
        if (!reason.empty()) return fail(reason);
        char code[16];
        snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        return fail(std::string("PNG encoder failed at ") + what + " (" + code + ")");
    }

    OutputStream& out_;
    OutputIStream stream_;
    bool comReady_ = false;
    IWICImagingFactory* factory_ = nullptr;
    IWICBitmapEncoder* encoder_ = nullptr;
    IWICBitmapFrameEncode* frame_ = nullptr;
    uint32_t width_ = 0, height_ = 0, rows_ = 0;
    bool rgb_ = false;
    size_t rowBytes_ = 0, stride_ = 0;
    uint32_t stripRows_ = 1, inStrip_ = 0;
    std::vector<uint8_t> strip_;
    std::string error_;
};

}  // namespace

// The encoder keeps a reference to `out`, which must outlive it.
std::unique_ptr<PngEncoder> makePngEncoder(OutputStream& out) {
    return std::make_unique<WicEncoder>(out);
}

const char* pngEncoderName() { return "WIC"; }

}  // namespace host

#endif
