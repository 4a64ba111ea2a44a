# Lays out one release of an artifact of brelo.tablet, scribix unless ARTIFACT_ID names
# another, as a Maven repository holds it (the layout Maven's deploy:deploy-file makes), in
# REPOSITORY (other artifacts there are left as they are):
#   brelo/tablet/scribix/<version>/scribix-<version>.pom, .jar (scribix.jar), -sources.jar,
#       -javadoc.jar and -simulated.jar (scribix-simulated.jar, a classifier of the same
#       artifact: the same module and version, released together)
#   brelo/tablet/scribix/maven-metadata.xml
# each file with its .md5, .sha1, .sha256 and .sha512 (the hexadecimal digest alone, as
# Maven writes them). The files' bytes follow from the jars, the version, the options and
# the date alone, so two builds of one commit make the same layout. Signatures (.asc) are
# a release step of their own: scripts/release.
# Usage: cmake -DREPOSITORY=<folder> -DVERSION=x.y.z -DPOM_TEMPLATE=<scribix.pom.in>
#              -DSOURCE_DATE_FILE=<seconds since 1970> -DJARS="<classifier or ->=<jar>|..."
#              [-DARTIFACT_ID=scribix-javafx] [-DPROJECT_URL=<url>] [-DSCM_URL=<git address>]
#              -P maven-release.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/split-pairs.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/pom-urls.cmake)
set(GROUP_ID brelo.tablet)
if(NOT ARTIFACT_ID)
    set(ARTIFACT_ID scribix)
endif()
set(artifactDir ${REPOSITORY}/brelo/tablet/${ARTIFACT_ID})
set(versionDir ${artifactDir}/${VERSION})
file(REMOVE_RECURSE ${artifactDir})
file(MAKE_DIRECTORY ${versionDir})

# <file> and its four digests.
function(write_digests file)
    foreach(algorithm MD5 SHA1 SHA256 SHA512)
        file(${algorithm} ${file} digest)
        string(TOLOWER ${algorithm} extension)
        file(WRITE ${file}.${extension} "${digest}")
    endforeach()
endfunction()

scribix_split_pairs("${JARS}" classifiers jars "a JARS entry, classifier=jar (- for none)")
foreach(classifier jar IN ZIP_LISTS classifiers jars)
    set(suffix "")
    if(NOT classifier STREQUAL "-")
        set(suffix "-${classifier}")
    endif()
    set(target ${versionDir}/${ARTIFACT_ID}-${VERSION}${suffix}.jar)
    file(COPY_FILE ${jar} ${target})
    write_digests(${target})
endforeach()

scribix_pom_url_element("${PROJECT_URL}" URL_ELEMENT)
scribix_pom_scm_element("${SCM_URL}" SCM_ELEMENT)
set(pom ${versionDir}/${ARTIFACT_ID}-${VERSION}.pom)
configure_file(${POM_TEMPLATE} ${pom} @ONLY)
write_digests(${pom})

# The metadata's lastUpdated is the release's date, not the build's: yyyyMMddHHmmss, UTC.
file(READ ${SOURCE_DATE_FILE} seconds)
string(STRIP "${seconds}" seconds)
set(ENV{SOURCE_DATE_EPOCH} ${seconds})
string(TIMESTAMP updated "%Y%m%d%H%M%S" UTC)
set(metadata ${artifactDir}/maven-metadata.xml)
file(WRITE ${metadata}
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<metadata>\n"
    "  <groupId>${GROUP_ID}</groupId>\n"
    "  <artifactId>${ARTIFACT_ID}</artifactId>\n"
    "  <versioning>\n"
    "    <latest>${VERSION}</latest>\n"
    "    <release>${VERSION}</release>\n"
    "    <versions>\n"
    "      <version>${VERSION}</version>\n"
    "    </versions>\n"
    "    <lastUpdated>${updated}</lastUpdated>\n"
    "  </versioning>\n"
    "</metadata>\n")
write_digests(${metadata})
