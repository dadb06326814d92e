package korvindel.bdsup2sub;

/** One PGS segment as stored in a .sup file: the "PG" header fields and the payload. */
final class Segment {
  static final int PALETTE = 0x14;
  static final int OBJECT = 0x15;
  static final int COMPOSITION = 0x16;
  static final int WINDOW = 0x17;
  static final int END = 0x80;

  final int type;
  final long pts90k;
  final long dts90k;
  final byte[] payload;
  /** Where the segment's header starts in the input, for messages. */
  final long offset;

  Segment(int type, long pts90k, long dts90k, byte[] payload, long offset) {
    this.type = type;
    this.pts90k = pts90k;
    this.dts90k = dts90k;
    this.payload = payload;
    this.offset = offset;
  }

  static boolean isKnownType(int type) {
    return type == PALETTE || type == OBJECT || type == COMPOSITION || type == WINDOW
        || type == END;
  }
}
