/* The machine-dependent half of jni.h for 32-bit Windows, used with the JDK's own
 * jni.h when cross-building scribix.dll. Native methods use the standard-call
 * convention there; jint is 32 bits and jlong 64.
 *
 * JNIEXPORT is empty on purpose: the module-definition file lists the exports under
 * the exact decorated names a Windows JVM looks up (_Java_..._name@8). dllexport
 * would add a second, differently decorated name for each function. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
