/**
 * Finds and loads the native library for {@link brelo.tablet.Scribix}, whose static
 * initializer calls {@link brelo.tablet.internal.loader.NativeLoader#load()}: the search
 * order ({@code NativeLoader}), the table of platforms ({@code Platform}), the list of native
 * files a jar carries ({@code JarNatives}), the per-user cache they are extracted into
 * ({@code NativeCache}), and the one error that says what was tried ({@code LoadReport},
 * with {@code LibraryFile} for a DLL's width). The search order itself is documented once,
 * in {@code Scribix}'s Javadoc; docs/native-loading.md says how it works inside. The module
 * does not export this package.
 */
package brelo.tablet.internal.loader;
