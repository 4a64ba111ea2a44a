/**
 * The coalescing hand-over of a pen stream's reports to a thread that runs tasks: the AWT
 * event thread for {@link brelo.tablet.PenStream}'s listener, the JavaFX application thread
 * for {@code brelo.tablet.fx.PenEventSource}. The module exports this package to
 * {@code brelo.tablet.fx} alone.
 */
package brelo.tablet.internal.handover;
