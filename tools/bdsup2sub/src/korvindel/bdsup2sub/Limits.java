package korvindel.bdsup2sub;

/** Sizes beyond which a stream is taken as damaged rather than decoded. */
final class Limits {
  /** Frames and caption bitmaps of HD video fit in 4096 lines and columns. */
  static final int MAX_FRAME = 4096;

  private Limits() {}
}
