// The Java version check: exits with status 0 exactly when the runtime that
// runs it implements Java 1.7 or 1.8, and 1 otherwise. It is compiled for
// Java 7, so that every runtime it may accept can load it.
public final class VersionCheck {
  private VersionCheck() {}

  public static void main(String[] args) {
    final String version = System.getProperty("java.specification.version", "");
    System.exit("1.7".equals(version) || "1.8".equals(version) ? 0 : 1);
  }
}
