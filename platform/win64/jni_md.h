/* The machine-dependent half of jni.h for 64-bit Windows, used with the JDK's own jni.h
 * when cross-building scribix.dll. x64 has one calling convention, so JNICALL is empty
 * and the exported names carry no decoration; jint is 32 bits, jlong 64, pointers 64.
 *
 * JNIEXPORT is empty on purpose: the module-definition file lists the exports, so each
 * function is exported once, under exactly the name the JVM looks up. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT
#define JNIIMPORT __declspec(dllimport)
#define JNICALL

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
