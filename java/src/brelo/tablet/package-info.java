/**
 * Pen-tablet input for Java programs through the Wintab driver.
 *
 * <p>{@link brelo.tablet.Scribix} opens the tablet and reads its newest packet into an
 * {@code int[]}; {@link brelo.tablet.TabletPacket} turns that array into named values and
 * a pressure fraction; {@link brelo.tablet.ScribixException} reports a context that could
 * not be opened or a read without one. {@link brelo.tablet.Probe}, the jar's main class,
 * shows whether the pen's pressure reaches a Java program:
 * {@code java -jar scribix.jar}. The jar carries the native library for each platform it
 * serves and loads the right one by itself (see {@link brelo.tablet.Scribix}).
 */
package brelo.tablet;
