#pragma once

#include "PngEncoder.h"

namespace ruvia::imagegen {

/// The product mark's rings around the image centre, in pixels. Both rings have the same
/// width; the outer one is cut by two gaps on the line through the centre at 150° and 330°
/// (counter-clockwise from three o'clock, so upper left and lower right).
struct MarkGeometry {
    int size = 0;
    double inner_from = 0;
    double inner_to = 0;
    double outer_from = 0;
    double outer_to = 0;
    double gap_width = 0; ///< width of each gap, measured across the cut
};

/// The 168-pixel mark of the start page: rings 42–56 and 69–83.
MarkGeometry start_page_mark();
/// The 192-pixel mark: rings 45–59 and 73–87.
MarkGeometry icon_mark();
/// The 192-pixel mark's proportions at another size (icons of the installer and program file).
MarkGeometry icon_mark_at(int size);

/// Draws the mark on a transparent background: vertical gradient from #007EFB at the top of the
/// outer ring to #002955 at its bottom, edges anti-aliased by 16 × 16 supersampling. Fully
/// transparent pixels are (0, 0, 0, 0).
Raster render_mark(const MarkGeometry& geometry);

/// The 32 × 32 unread badge: red #DC2626 where a pixel's centre lies within 11 pixels of
/// (16, 16), white within 14, both opaque; (0, 0, 0, 0) elsewhere; no anti-aliasing.
Raster render_unread_badge();

} // namespace ruvia::imagegen
