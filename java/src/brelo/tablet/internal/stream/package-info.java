/**
 * The pen stream's machinery behind {@link brelo.tablet.PenStream}, which keeps the public
 * API and the lifecycle of a run (its thread, the context it opens and closes): the polling
 * ({@code PollLoop}, with its clock and pause in {@code PollClock}, on a {@code Tablet}); the
 * pairing protocol with the system pointer ({@code PointerPairing}); where the samples go
 * ({@code Delivery}, through {@link brelo.tablet.internal.handover.HandOver} to the event
 * thread); and the mapping learned from the pointer ({@code PointerMapping}, with a fit per
 * screen in {@code ScreenFits} and {@code AffineFit}, and how the JDK lays screens out in
 * {@code AwtScreens}). The module does not export this package.
 */
package brelo.tablet.internal.stream;
