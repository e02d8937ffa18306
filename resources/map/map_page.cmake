# The map page and the Leaflet files it loads, copied beside a program as map/:
#
#   velorina_add_map_page(TARGET)   puts <TARGET's folder>/map/{map.htm,leaflet.js,leaflet.css,images/}
#
# Leaflet comes from the npm package pinned by package-lock.json at the repository root,
# installed into the build folder with `npm ci` the first time it is needed (npm: Debian's
# package, see scripts/install-deps.sh). Nothing is fetched from a CDN at run time.
find_program(VELORINA_NPM npm REQUIRED)

set(VELORINA_MAP_PAGE ${CMAKE_CURRENT_LIST_DIR}/map.htm CACHE INTERNAL "The map page")
set(velorina_npm_dir ${CMAKE_BINARY_DIR}/npm)
set(VELORINA_LEAFLET_DIST ${velorina_npm_dir}/node_modules/leaflet/dist CACHE INTERNAL
    "The Leaflet files the map page loads")
file(MAKE_DIRECTORY ${velorina_npm_dir})

add_custom_command(
  OUTPUT ${VELORINA_LEAFLET_DIST}/leaflet.js ${VELORINA_LEAFLET_DIST}/leaflet.css
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/package.json
          ${CMAKE_SOURCE_DIR}/package-lock.json ${velorina_npm_dir}
  COMMAND ${VELORINA_NPM} ci --prefer-offline --no-audit --no-fund --ignore-scripts
  COMMAND ${CMAKE_COMMAND} -E touch ${VELORINA_LEAFLET_DIST}/leaflet.js
          ${VELORINA_LEAFLET_DIST}/leaflet.css
  DEPENDS ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${velorina_npm_dir}
  COMMENT "Installing the pinned Leaflet package (npm ci)"
  VERBATIM)
add_custom_target(velorina_leaflet DEPENDS ${VELORINA_LEAFLET_DIST}/leaflet.js)

function(velorina_add_map_page target)
  get_target_property(dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  string(MD5 key ${dir})
  set(copy_target velorina_map_copy_${key})
  if(NOT TARGET ${copy_target})
    set(out ${dir}/map)
    add_custom_command(
      OUTPUT ${out}/map.htm ${out}/leaflet.js ${out}/leaflet.css
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/images
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELORINA_MAP_PAGE} ${out}/map.htm
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELORINA_LEAFLET_DIST}/leaflet.js
              ${VELORINA_LEAFLET_DIST}/leaflet.css ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${VELORINA_LEAFLET_DIST}/images ${out}/images
      DEPENDS ${VELORINA_MAP_PAGE} ${VELORINA_LEAFLET_DIST}/leaflet.js velorina_leaflet
      COMMENT "Copying the map page beside ${target}"
      VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${out}/map.htm)
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
