package korvindel.bdsup2sub;

/** Reads big-endian fields of one segment's payload, checking each length before it reads. */
final class ByteCursor {
  private final Segment segment;
  private final String what;
  private int at;

  ByteCursor(Segment segment, String what) {
    this.segment = segment;
    this.what = what;
  }

  int remaining() { return segment.payload.length - at; }

  int position() { return at; }

  int u8() throws PgsFormatException {
    need(1);
    return segment.payload[at++] & 0xFF;
  }

  int u16() throws PgsFormatException {
    need(2);
    int v = ((segment.payload[at] & 0xFF) << 8) | (segment.payload[at + 1] & 0xFF);
    at += 2;
    return v;
  }

  int u24() throws PgsFormatException {
    need(3);
    int v = ((segment.payload[at] & 0xFF) << 16) | ((segment.payload[at + 1] & 0xFF) << 8)
        | (segment.payload[at + 2] & 0xFF);
    at += 3;
    return v;
  }

  void expectEnd() throws PgsFormatException {
    if (remaining() != 0) {
      throw new PgsFormatException(
          segment.offset, what + " has " + remaining() + " bytes more than its fields");
    }
  }

  private void need(int count) throws PgsFormatException {
    if (remaining() < count) {
      throw new PgsFormatException(
          segment.offset, what + " of " + segment.payload.length + " bytes ends inside its fields");
    }
  }
}
