package korvindel.bdsup2sub;

import java.util.ArrayList;
import java.util.List;

/** A presentation composition segment: the frame size, state and the objects shown. */
final class Composition {
  static final int EPOCH_START = 0x80;

  /** One object placed in a window; `forced` is the flag players honour with subtitles off. */
  static final class Placement {
    int objectId;
    int windowId;
    boolean forced;
    boolean cropped;
    int x;
    int y;
    int cropX;
    int cropY;
    int cropWidth;
    int cropHeight;
  }

  int width;
  int height;
  int frameRate;
  int number;
  int state;
  int paletteUpdate;
  int paletteId;
  final List<Placement> placements = new ArrayList<>();

  static Composition parse(Segment s) throws PgsFormatException {
    ByteCursor c = new ByteCursor(s, "composition segment");
    Composition pcs = new Composition();
    pcs.width = c.u16();
    pcs.height = c.u16();
    pcs.frameRate = c.u8();
    pcs.number = c.u16();
    pcs.state = c.u8();
    pcs.paletteUpdate = c.u8();
    pcs.paletteId = c.u8();
    final int count = c.u8();
    if (pcs.width < 1 || pcs.height < 1 || pcs.width > Limits.MAX_FRAME
        || pcs.height > Limits.MAX_FRAME) {
      throw new PgsFormatException(s.offset, "absurd video size " + pcs.width + "x" + pcs.height);
    }
    for (int i = 0; i < count; ++i) {
      Placement p = new Placement();
      p.objectId = c.u16();
      p.windowId = c.u8();
      final int flags = c.u8();
      p.cropped = (flags & 0x80) != 0;
      p.forced = (flags & 0x40) != 0;
      p.x = c.u16();
      p.y = c.u16();
      if (p.cropped) {
        p.cropX = c.u16();
        p.cropY = c.u16();
        p.cropWidth = c.u16();
        p.cropHeight = c.u16();
      }
      pcs.placements.add(p);
    }
    c.expectEnd();
    return pcs;
  }

  byte[] toPayload() {
    ByteSink out = new ByteSink();
    out.u16(width);
    out.u16(height);
    out.u8(frameRate);
    out.u16(number);
    out.u8(state);
    out.u8(paletteUpdate);
    out.u8(paletteId);
    out.u8(placements.size());
    for (Placement p : placements) {
      out.u16(p.objectId);
      out.u8(p.windowId);
      out.u8((p.cropped ? 0x80 : 0) | (p.forced ? 0x40 : 0));
      out.u16(p.x);
      out.u16(p.y);
      if (p.cropped) {
        out.u16(p.cropX);
        out.u16(p.cropY);
        out.u16(p.cropWidth);
        out.u16(p.cropHeight);
      }
    }
    return out.toArray();
  }
}
