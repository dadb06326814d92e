package korvindel.bdsup2sub;

/** A caption bitmap: one palette index per pixel, row by row. */
final class Bitmap {
  final int width;
  final int height;
  final byte[] indices;

  Bitmap(int width, int height) {
    this.width = width;
    this.height = height;
    this.indices = new byte[width * height];
  }
}
