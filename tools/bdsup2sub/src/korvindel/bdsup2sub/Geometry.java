package korvindel.bdsup2sub;

/**
 * How the picture changes: `cropLines` lines off the top and the bottom, then a scale to a
 * frame `targetWidth` wide (0: no scaling), the same factor for both axes.
 */
final class Geometry {
  final int cropLines;
  final int targetWidth; // 0: no scaling

  Geometry(int cropLines, int targetWidth) {
    this.cropLines = cropLines;
    this.targetWidth = targetWidth;
  }

  double scaleFor(int frameWidth) {
    return targetWidth == 0 ? 1.0 : (double) targetWidth / frameWidth;
  }

  int croppedHeight(int frameHeight) { return Math.max(1, frameHeight - 2 * cropLines); }

  /** A top edge after the crop, moved so a span of `size` lines stays inside the new frame. */
  int cropTop(int top, int size, int frameHeight) {
    final int height = croppedHeight(frameHeight);
    return Math.max(0, Math.min(top - cropLines, height - size));
  }
}
