/*
 * Sizes a view with ResizeLayout, then lets a kept viewport replace the image size.
 */
#include "ViewSizing.h"

Layout ViewSizing::Of(int pictureW, int pictureH, int ratio) const
{
    Layout l = ResizeLayout(pictureW, pictureH, ratio, screen, limits);
    if (kept) l.image = *kept;
    return l;
}
