package korvindel.bdsup2sub;

import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;

/**
 * Reads a .sup file one display set at a time (the segments up to and including an end
 * segment), so memory stays bounded by the largest caption, not by the length of the film.
 */
final class SegmentReader {
  private static final int HEADER_BYTES = 13;

  private final InputStream in;
  private long offset;

  SegmentReader(InputStream in) { this.in = in; }

  long offset() { return offset; }

  /** The next display set, or null at a clean end of the file. */
  List<Segment> nextDisplaySet() throws IOException, PgsFormatException {
    List<Segment> set = new ArrayList<>();
    while (true) {
      Segment segment = nextSegment();
      if (segment == null) {
        if (set.isEmpty()) return null;
        throw new PgsFormatException(set.get(0).offset,
            "the display set there has no end segment before the end of the file");
      }
      set.add(segment);
      if (segment.type == Segment.END) return set;
    }
  }

  private Segment nextSegment() throws IOException, PgsFormatException {
    final long start = offset;
    byte[] header = new byte[HEADER_BYTES];
    int got = readFully(header);
    if (got == 0) return null;
    if (header[0] != 'P' || (got > 1 && header[1] != 'G')) {
      throw new PgsFormatException(start, "no \"PG\" segment header (not a PGS stream?)");
    }
    if (got < HEADER_BYTES) {
      throw new PgsFormatException(start, "segment header cut off after " + got + " of 13 bytes");
    }
    final long pts = u32(header, 2);
    final long dts = u32(header, 6);
    final int type = header[10] & 0xFF;
    final int size = ((header[11] & 0xFF) << 8) | (header[12] & 0xFF);
    if (!Segment.isKnownType(type)) {
      throw new PgsFormatException(start, String.format("unknown segment type 0x%02X", type));
    }
    byte[] payload = new byte[size];
    int read = readFully(payload);
    if (read < size) {
      throw new PgsFormatException(start,
          "segment of " + size + " bytes cut off after " + read + " bytes by the end of the file");
    }
    return new Segment(type, pts, dts, payload, start);
  }

  private int readFully(byte[] buffer) throws IOException {
    int total = 0;
    while (total < buffer.length) {
      int n = in.read(buffer, total, buffer.length - total);
      if (n < 0) break;
      total += n;
    }
    offset += total;
    return total;
  }

  private static long u32(byte[] b, int at) {
    return ((long) (b[at] & 0xFF) << 24) | ((b[at + 1] & 0xFF) << 16) | ((b[at + 2] & 0xFF) << 8)
        | (b[at + 3] & 0xFF);
  }
}
