#pragma once

// Builds JPEG files in memory with TurboJPEG and libjpeg (so no binary
// fixture is kept in the repository) and reads back what a test needs to know
// about one. libjpeg's default error handler ends the process: these helpers
// only ever see files they made themselves or that must be valid.

#include <QByteArray>
#include <QRandomGenerator>
#include <QtGlobal>

#include <turbojpeg.h>

#include <cmath>
#include <cstdio> // jpeglib.h needs FILE and size_t first
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace ombrix::test {

// An "Exif" APP1 segment holding one tag: Orientation = `orientation`.
inline QByteArray exifWithOrientation(quint16 orientation)
{
    QByteArray payload("Exif\0\0", 6);
    payload += QByteArray("II\x2A\0\x08\0\0\0", 8);       // little-endian TIFF, IFD0 at 8
    payload += QByteArray("\x01\0", 2);                   // one entry
    payload += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // 0x0112 SHORT x1
    payload += char(orientation & 0xFF);
    payload += char(orientation >> 8);
    payload += QByteArray(2, '\0');
    payload += QByteArray(4, '\0'); // no next IFD
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
}

// A photo-like picture (smooth shading with sensor noise) as a JPEG with the
// given chroma subsampling (TJSAMP_GRAY: one channel); `app1` goes right after SOI.
// `flags` are TurboJPEG's (TJFLAG_PROGRESSIVE).
inline QByteArray makeJpeg(int width, int height, int subsampling, int quality = 92, const QByteArray &app1 = {},
                           quint32 seed = 1, int flags = 0)
{
    const bool grey = subsampling == TJSAMP_GRAY;
    const int channels = grey ? 1 : 3;
    std::vector<unsigned char> pixels(std::size_t(width) * height * channels);
    QRandomGenerator noise(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char *p = &pixels[(std::size_t(y) * width + x) * channels];
            const int n = int(noise.bounded(24)) - 12;
            for (int c = 0; c < channels; ++c)
                p[c] =
                    static_cast<unsigned char>(qBound(0, (x * (c + 1) * 255 / width + y * 255 / height) / 2 + n, 255));
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, pixels.data(), width, 0, height, grey ? TJPF_GRAY : TJPF_RGB, &out, &size, subsampling, quality,
                flags);
    QByteArray jpeg(reinterpret_cast<const char *>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    if (!app1.isEmpty())
        jpeg.insert(2, app1);
    return jpeg;
}

// A baseline 4:2:2 JPEG built by hand whose every block keeps
// `coefficientsPerBlock` (at most 62) coefficients through requantization to
// any quality: each is +1 under a quantization step of 255, coded in two
// bits. What the scan reader keeps of it is about as large, for its size, as
// a JPEG can make it. A restart marker after each row of MCUs.
inline QByteArray denseJpeg(int width, int height, int coefficientsPerBlock)
{
    const int mcusPerRow = (width + 15) / 16;
    QByteArray jpeg("\xFF\xD8", 2);
    const auto segment = [&jpeg](int marker, const QByteArray &body) {
        jpeg += char(0xFF);
        jpeg += char(marker);
        jpeg += char((body.size() + 2) >> 8);
        jpeg += char((body.size() + 2) & 0xFF);
        jpeg += body;
    };
    segment(0xDB, QByteArray(1, '\0') + QByteArray(64, char(0xFF)));
    QByteArray frame("\x08", 1);
    frame += char(height >> 8);
    frame += char(height & 0xFF);
    frame += char(width >> 8);
    frame += char(width & 0xFF);
    frame += QByteArray("\x03\x01\x21\x00\x02\x11\x00\x03\x11\x00", 10);
    segment(0xC0, frame);
    // DC: one symbol, 0 (no difference), coded "0". AC: +/-1 with no run
    // (0x01) coded "0", end of block (0x00) coded "10".
    segment(0xC4, QByteArray("\x00\x01", 2) + QByteArray(15, '\0') + QByteArray(1, '\0'));
    segment(0xC4, QByteArray("\x10\x01\x01", 3) + QByteArray(14, '\0') + QByteArray("\x01\x00", 2));
    segment(0xDD, QByteArray(1, char(mcusPerRow >> 8)) + char(mcusPerRow & 0xFF));
    segment(0xDA, QByteArray("\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 10));

    const qint64 mcus = qint64(mcusPerRow) * ((height + 7) / 8);
    quint64 window = 0;
    int count = 0;
    const auto put = [&](quint64 bits, int size) {
        window = (window << size) | bits;
        count += size;
        while (count >= 8) {
            count -= 8;
            const char byte = char((window >> count) & 0xFF);
            jpeg += byte;
            if (byte == char(0xFF))
                jpeg += '\0';
        }
    };
    jpeg.reserve(qsizetype(mcus * 4 * (3 + 2 * coefficientsPerBlock) / 8 + 1024));
    const auto padToByte = [&] {
        if (count > 0)
            put((1u << (8 - count)) - 1, 8 - count);
    };
    for (qint64 mcu = 0; mcu < mcus; ++mcu) {
        if (mcu > 0 && mcu % mcusPerRow == 0) {
            padToByte();
            jpeg += char(0xFF);
            jpeg += char(0xD0 + (mcu / mcusPerRow - 1) % 8);
        }
        for (int block = 0; block < 4; ++block) {
            put(0, 1);
            for (int k = 0; k < coefficientsPerBlock; ++k)
                put(1, 2); // "0", then the bit of +1
            put(2, 2);
        }
    }
    padToByte();
    jpeg += "\xFF\xD9";
    return jpeg;
}

struct JpegHeader {
    int width = -1, height = -1, subsampling = -1;
};

inline JpegHeader jpegHeader(const QByteArray &jpeg)
{
    JpegHeader header;
    int colourSpace = 0;
    tjhandle handle = tjInitDecompress();
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                            static_cast<unsigned long>(jpeg.size()), &header.width, &header.height, &header.subsampling,
                            &colourSpace) != 0)
        header = {};
    tjDestroy(handle);
    return header;
}

// The markers of the header segments, in order, up to and including SOS.
inline std::vector<int> jpegMarkers(const QByteArray &jpeg)
{
    std::vector<int> markers;
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && at(pos) == 0xFF) {
        markers.push_back(at(pos + 1));
        if (at(pos + 1) == 0xDA)
            break;
        pos += 2 + ((qsizetype(at(pos + 2)) << 8) | at(pos + 3));
    }
    return markers;
}

// Decodes the whole picture: true when every scan is there.
inline bool decodesCompletely(const QByteArray &jpeg)
{
    const JpegHeader header = jpegHeader(jpeg);
    if (header.width <= 0)
        return false;
    std::vector<unsigned char> pixels(std::size_t(header.width) * header.height * 3);
    tjhandle handle = tjInitDecompress();
    const int status = tjDecompress2(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                     static_cast<unsigned long>(jpeg.size()), pixels.data(), header.width, 0,
                                     header.height, TJPF_RGB, TJFLAG_STOPONWARNING);
    tjDestroy(handle);
    return status == 0;
}

// Decoded to 8-bit RGB (empty when it does not decode).
inline std::vector<unsigned char> rgbPixels(const QByteArray &jpeg)
{
    const JpegHeader header = jpegHeader(jpeg);
    if (header.width <= 0)
        return {};
    std::vector<unsigned char> pixels(std::size_t(header.width) * header.height * 3);
    tjhandle handle = tjInitDecompress();
    const int status = tjDecompress2(handle, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                                     static_cast<unsigned long>(jpeg.size()), pixels.data(), header.width, 0,
                                     header.height, TJPF_RGB, 0);
    tjDestroy(handle);
    return status == 0 ? pixels : std::vector<unsigned char>();
}

// Peak signal-to-noise ratio of `picture` against `reference` over their RGB
// pixels, in dB; 0 when they do not both decode to the same size.
inline double psnr(const QByteArray &reference, const QByteArray &picture)
{
    const auto a = rgbPixels(reference);
    const auto b = rgbPixels(picture);
    if (a.empty() || a.size() != b.size())
        return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A JPEG in memory with its header read by libjpeg.
struct HeaderRead {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};

    explicit HeaderRead(const QByteArray &jpeg)
    {
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                     static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
    }
    HeaderRead(const HeaderRead &) = delete;
    HeaderRead &operator=(const HeaderRead &) = delete;
    ~HeaderRead() { jpeg_destroy_decompress(&info); }
};

// The quantization tables a JPEG defines, in natural order, by slot.
inline std::vector<std::vector<int>> quantTables(const QByteArray &jpeg)
{
    HeaderRead source(jpeg);
    const jpeg_decompress_struct &info = source.info;
    std::vector<std::vector<int>> tables;
    for (int slot = 0; slot < NUM_QUANT_TBLS && info.quant_tbl_ptrs[slot]; ++slot)
        tables.emplace_back(info.quant_tbl_ptrs[slot]->quantval, info.quant_tbl_ptrs[slot]->quantval + DCTSIZE2);
    return tables;
}

// The luminance and chrominance tables libjpeg's jpeg_set_quality(quality) makes.
inline std::vector<std::vector<int>> standardQuantTables(int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    std::vector<std::vector<int>> tables;
    for (int slot = 0; slot < 2; ++slot)
        tables.emplace_back(info.quant_tbl_ptrs[slot]->quantval, info.quant_tbl_ptrs[slot]->quantval + DCTSIZE2);
    jpeg_destroy_compress(&info);
    return tables;
}

// `jpeg` written again from its coefficients by libjpeg, with arithmetic
// coding or with a restart marker every `restartInterval` MCUs.
inline QByteArray rewritten(const QByteArray &jpeg, bool arithmetic, unsigned restartInterval = 0)
{
    HeaderRead read(jpeg);
    jpeg_decompress_struct &source = read.info;
    jpeg_compress_struct target{};
    target.err = &read.errors;
    jpeg_create_compress(&target);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&source);
    jpeg_copy_critical_parameters(&source, &target);
    target.arith_code = arithmetic ? TRUE : FALSE;
    target.restart_interval = restartInterval;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&target, &out, &size);
    jpeg_write_coefficients(&target, coefficients);
    jpeg_finish_compress(&target);
    jpeg_finish_decompress(&source);
    QByteArray result(reinterpret_cast<const char *>(out), qsizetype(size));
    jpeg_destroy_compress(&target);
    std::free(out);
    return result;
}

// Where the first scan's entropy-coded data begins (after its SOS segment).
inline qsizetype scanDataStart(const QByteArray &jpeg)
{
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    return sos + 2 + ((qsizetype(at(sos + 2)) << 8) | at(sos + 3));
}

// `jpeg` with the marker 0xFF `marker` put into its scan data, about
// `where` (0..1) of the way through, between two bytes that are not a
// stuffed 0xFF. A marker put before the EOI marker for `where` = 1.
inline QByteArray withMarkerInScan(QByteArray jpeg, double where, int marker)
{
    const qsizetype start = scanDataStart(jpeg);
    const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
    qsizetype at = where >= 1 ? end : start + qsizetype(double(end - start) * where);
    while (at > start && static_cast<unsigned char>(jpeg[at - 1]) == 0xFF)
        ++at;
    const char bytes[] = {char(0xFF), char(marker)};
    return jpeg.insert(at, bytes, 2);
}

// `jpeg` with the marker 0xFF `marker` put halfway between its last restart
// marker and its end of image: inside the last interval.
inline QByteArray withMarkerInLastInterval(QByteArray jpeg, int marker)
{
    const qsizetype end = jpeg.lastIndexOf("\xFF\xD9");
    qsizetype last = end;
    while (last > 0 && !(static_cast<unsigned char>(jpeg[last]) == 0xFF &&
                         (static_cast<unsigned char>(jpeg[last + 1]) & 0xF8) == 0xD0))
        --last;
    qsizetype at = (last + 2 + end) / 2;
    while (static_cast<unsigned char>(jpeg[at - 1]) == 0xFF)
        ++at;
    const char bytes[] = {char(0xFF), char(marker)};
    return jpeg.insert(at, bytes, 2);
}

// `jpeg` with a DRI segment declaring `interval` MCUs before its scan, whatever
// its scan holds.
inline QByteArray withRestartInterval(QByteArray jpeg, int interval)
{
    const char dri[] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
    return jpeg.insert(jpeg.indexOf("\xFF\xDA"), dri, 6);
}

inline QByteArray arithmeticCoded(const QByteArray &jpeg)
{
    return rewritten(jpeg, true);
}

// Every coefficient of every block of the picture (not the padding of
// partial MCUs), component by component.
inline std::vector<std::vector<short>> coefficients(const QByteArray &jpeg)
{
    HeaderRead read(jpeg);
    jpeg_decompress_struct &source = read.info;
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&source);
    std::vector<std::vector<short>> all;
    for (int c = 0; c < source.num_components; ++c) {
        const jpeg_component_info &component = source.comp_info[c];
        std::vector<short> values;
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKARRAY blocks = (*source.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&source), arrays[c],
                                                                   row, 1, FALSE);
            for (JDIMENSION b = 0; b < component.width_in_blocks; ++b)
                values.insert(values.end(), blocks[0][b], blocks[0][b] + DCTSIZE2);
        }
        all.push_back(std::move(values));
    }
    jpeg_finish_decompress(&source);
    return all;
}

} // namespace ombrix::test
