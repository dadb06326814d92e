package korvindel.bdsup2sub;

import java.util.ArrayList;
import java.util.List;

/** One window of a window definition segment: the area of the frame a caption may draw in. */
final class Window {
  int id;
  int x;
  int y;
  int width;
  int height;

  Window copy() {
    Window w = new Window();
    w.id = id;
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    return w;
  }

  static List<Window> parse(Segment s) throws PgsFormatException {
    ByteCursor c = new ByteCursor(s, "window segment");
    final int count = c.u8();
    List<Window> windows = new ArrayList<>();
    for (int i = 0; i < count; ++i) {
      Window w = new Window();
      w.id = c.u8();
      w.x = c.u16();
      w.y = c.u16();
      w.width = c.u16();
      w.height = c.u16();
      windows.add(w);
    }
    c.expectEnd();
    return windows;
  }

  static byte[] toPayload(List<Window> windows) {
    ByteSink out = new ByteSink();
    out.u8(windows.size());
    for (Window w : windows) {
      out.u8(w.id);
      out.u16(w.x);
      out.u16(w.y);
      out.u16(w.width);
      out.u16(w.height);
    }
    return out.toArray();
  }
}
