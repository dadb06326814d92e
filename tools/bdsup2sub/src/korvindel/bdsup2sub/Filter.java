package korvindel.bdsup2sub;

/** The resampling filters of -f: a kernel and the radius it reaches, in source pixels at 1:1. */
enum Filter {
  LANCZOS3("lanczos3", 3.0) {
    @Override
    double weight(double t) {
      t = Math.abs(t);
      if (t < 1e-9) return 1.0;
      if (t >= 3.0) return 0.0;
      final double pt = Math.PI * t;
      return 3.0 * Math.sin(pt) * Math.sin(pt / 3.0) / (pt * pt);
    }
  },
  BICUBIC("bicubic", 2.0) {
    // Keys' cubic with a = -0.5.
    @Override
    double weight(double t) {
      t = Math.abs(t);
      if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
      if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
      return 0.0;
    }
  },
  BILINEAR("bilinear", 1.0) {
    @Override
    double weight(double t) {
      t = Math.abs(t);
      return t < 1.0 ? 1.0 - t : 0.0;
    }
  };

  final String optionName;
  final double radius;

  Filter(String optionName, double radius) {
    this.optionName = optionName;
    this.radius = radius;
  }

  abstract double weight(double t);

  static Filter byName(String name) {
    for (Filter f : values()) {
      if (f.optionName.equalsIgnoreCase(name)) return f;
    }
    return null;
  }
}
