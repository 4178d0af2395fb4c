# Writes the site's service worker (SITE/sw.js) from TEMPLATE: the list of
# files it keeps (FILES, comma-separated) and a cache name made of the version
# and a digest of those files, so that every build that changes any of them
# gets a cache of its own.
string(REPLACE "," ";" files "${FILES}")
set(digests "")
set(file_list "")
foreach(name IN LISTS files)
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND digests "${digest} ${name}\n")
  string(APPEND file_list "    \"${name}\",\n")
endforeach()
string(SHA256 build_digest "${digests}")
string(SUBSTRING ${build_digest} 0 16 build_digest)
set(CACHE_NAME "tarvosian-${VERSION}-${build_digest}")
set(CACHED_FILES "${file_list}")
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
