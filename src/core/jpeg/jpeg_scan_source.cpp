/*
 * Turns libjpeg's parsed header state into the scan reader's own description, or returns nothing
 * so that the caller falls back to libjpeg. The scan's shape is checked first, then the MCU grid,
 * the target's tables and each component's ratios are worked out. The result borrows: its scan
 * bytes stay in the source manager's buffer and its Huffman pointers lead into `tables`, so both
 * must outlive it. The caller still has to set maxMemory, which is left at 0.
 */
#include "core/jpeg/jpeg_scan_source.h"

#include "core/jpeg/jpeg_constants.h"

#include <algorithm>

namespace ombrix::jpeg {

std::optional<jpeg_scan::Source> scanSource(const jpeg_decompress_struct &source, const jpeg_compress_struct &target,
                                            ScanTables &tables)
{
    if (source.progressive_mode || source.comps_in_scan != source.num_components || source.Ss != 0 ||
        source.Se != DCTSIZE2 - 1 || source.Ah != 0 || source.Al != 0)
        return std::nullopt;
    jpeg_scan::Source scan;
    // The source manager is read but not advanced, so libjpeg can still start at this same byte.
    scan.scan = source.src->next_input_byte;
    scan.scanBytes = source.src->bytes_in_buffer;
    scan.width = int(source.image_width);
    scan.height = int(source.image_height);
    scan.restartInterval = int(source.restart_interval);
    const int n = source.num_components;
    // A lone component is not interleaved: its MCU is one 8x8 block whatever its sampling factors
    // say.
    if (n == 1) {
        scan.mcusPerRow = int((source.image_width + DCTSIZE - 1) / DCTSIZE);
        scan.mcuRows = int((source.image_height + DCTSIZE - 1) / DCTSIZE);
    } else {
        const unsigned w = unsigned(source.max_h_samp_factor) * DCTSIZE;
        const unsigned h = unsigned(source.max_v_samp_factor) * DCTSIZE;
        // Rounded up to cover a partial MCU at the edge: width 1000 with 16-pixel MCUs gives 1015
        // / 16 = 63.
        scan.mcusPerRow = int((source.image_width + w - 1) / w);
        scan.mcuRows = int((source.image_height + h - 1) / h);
    }
    for (int t = 0; t < 2; ++t) {
        const JQUANT_TBL *to = target.quant_tbl_ptrs[t];
        if (!to)
            return std::nullopt;
        for (int k = 0; k < DCTSIZE2; ++k)
            scan.targetQuant[std::size_t(t)][std::size_t(k)] = to->quantval[k];
    }
    // DC tables take the first NUM_HUFF_TBLS slots and AC tables the rest, so components naming
    // the same table share one copy.
    const auto table = [&](const JHUFF_TBL *from, std::size_t slot) -> const jpeg_scan::HuffmanTable * {
        if (!from)
            return nullptr;
        std::copy(std::begin(from->bits), std::end(from->bits), tables[slot].bits.begin());
        std::copy(std::begin(from->huffval), std::end(from->huffval), tables[slot].values.begin());
        return &tables[slot];
    };
    for (int ci = 0; ci < n; ++ci) {
        const jpeg_component_info &info = source.comp_info[ci];
        // Pointer identity proves the scan lists components in frame order; the numbers are
        // range-checked before they index the table arrays.
        if (source.cur_comp_info[ci] != &source.comp_info[ci] || info.dc_tbl_no < 0 ||
            info.dc_tbl_no >= NUM_HUFF_TBLS || info.ac_tbl_no < 0 || info.ac_tbl_no >= NUM_HUFF_TBLS ||
            info.quant_tbl_no < 0 || info.quant_tbl_no >= NUM_QUANT_TBLS)
            return std::nullopt;
        const JQUANT_TBL *from = source.quant_tbl_ptrs[info.quant_tbl_no];
        const JQUANT_TBL *to = target.quant_tbl_ptrs[target.comp_info[ci].quant_tbl_no];
        if (!from || !to)
            return std::nullopt;
        jpeg_scan::Component component;
        component.id = info.component_id;
        component.hSampling = info.h_samp_factor;
        component.vSampling = info.v_samp_factor;
        component.dc = table(source.dc_huff_tbl_ptrs[info.dc_tbl_no], std::size_t(info.dc_tbl_no));
        component.ac = table(source.ac_huff_tbl_ptrs[info.ac_tbl_no], std::size_t(NUM_HUFF_TBLS + info.ac_tbl_no));
        if (!component.dc || !component.ac)
            return std::nullopt;
        for (int k = 0; k < DCTSIZE2; ++k) {
            // libjpeg keeps steps in natural order, the reader wants zigzag. Old step 6 and new
            // step 24 give 0.25, so a coefficient of 12 becomes 3.
            const int natural = kNaturalOrder[std::size_t(k)];
            component.ratio[std::size_t(k)] =
                float(from->quantval[natural]) / float(std::max<int>(to->quantval[natural], 1));
        }
        component.targetTable = target.comp_info[ci].quant_tbl_no;
        scan.components.push_back(component);
    }
    // Densities go high byte first: 300 becomes 1, 44.
    scan.jfif = {std::uint8_t(target.JFIF_major_version), std::uint8_t(target.JFIF_minor_version),
                 std::uint8_t(target.density_unit),       std::uint8_t(target.X_density >> 8),
                 std::uint8_t(target.X_density & 0xFF),   std::uint8_t(target.Y_density >> 8),
                 std::uint8_t(target.Y_density & 0xFF)};
    return scan;
}

} // namespace ombrix::jpeg
