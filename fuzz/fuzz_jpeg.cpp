// JPEG headers and the DCT-domain thumbnail path: the bytes of an upload.
#include "core/jpeg/jpeg_frame.h"
#include "core/jpeg/jpeg_transcode.h"

#include <QBuffer>

#include <cstdint>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device;
    device.setData(input);
    device.open(QIODevice::ReadOnly);
    if (const auto frame = ombrix::readJpegFrame(device))
        (void)frame->samples();
    // A small ceiling: a header may claim any size, and the fuzzer's memory
    // limit is not what is being tested.
    if (const auto thumbnail = ombrix::requantizeJpeg(input, 30, qint64(64) << 20))
        (void)thumbnail->size();
    // Our scan reader again, sharing even the smallest scan with a second
    // thread, so that the helper's guesswork meets hostile bytes too.
    std::thread second;
    const ombrix::jpeg_scan::RunAside runAside = [&second](std::function<void()> work) {
        second = std::thread(std::move(work));
        return true;
    };
    if (const auto thumbnail =
            ombrix::requantizeJpegWith(ombrix::JpegReader::ScanReader, input, 30, qint64(64) << 20, runAside, 1))
        (void)thumbnail->size();
    if (second.joinable())
        second.join();
    return 0;
}
