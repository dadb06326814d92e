package korvindel.bdsup2sub;

/**
 * How the picture changes: `cropLines` lines off the top and the bottom, then a scale to a
 * picture `targetHeight` lines high before the crop (0: no scaling), the same factor for both
 * axes (a 1080-line picture scaled to 720 lines, cropped or not).
 */
final class Geometry {
  final int cropLines;
  final int targetHeight; // 0: no scaling

  Geometry(int cropLines, int targetHeight) {
    this.cropLines = cropLines;
    this.targetHeight = targetHeight;
  }

  double scaleFor(int frameHeight) {
    return targetHeight == 0 ? 1.0 : (double) targetHeight / frameHeight;
  }

  int croppedHeight(int frameHeight) { return Math.max(1, frameHeight - 2 * cropLines); }

  /** A top edge after the crop, moved so a span of `size` lines stays inside the new frame. */
  int cropTop(int top, int size, int frameHeight) {
    final int height = croppedHeight(frameHeight);
    return Math.max(0, Math.min(top - cropLines, height - size));
  }
}
