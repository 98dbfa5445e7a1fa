# The files embedded into the executable, in the order of the asset table: each entry is the
# path the asset is served under (after "/assets/") and its source file, relative to the
# repository root. The dependency files come unchanged from node_modules/ (npm ci).
set(KELVARAN_EMBEDDED_ASSETS
  "css/bootstrap.min.css"           "node_modules/bootstrap/dist/css/bootstrap.min.css"
  "css/font-awesome.min.css"        "node_modules/font-awesome/css/font-awesome.min.css"
  "css/style.css"                   "assets/style.css"
  "fonts/FontAwesome.otf"           "node_modules/font-awesome/fonts/FontAwesome.otf"
  "fonts/fontawesome-webfont.woff"  "node_modules/font-awesome/fonts/fontawesome-webfont.woff"
  "fonts/fontawesome-webfont.svg"   "node_modules/font-awesome/fonts/fontawesome-webfont.svg"
  "fonts/fontawesome-webfont.eot"   "node_modules/font-awesome/fonts/fontawesome-webfont.eot"
  "fonts/fontawesome-webfont.woff2" "node_modules/font-awesome/fonts/fontawesome-webfont.woff2"
  "fonts/fontawesome-webfont.ttf"   "node_modules/font-awesome/fonts/fontawesome-webfont.ttf"
  "js/chart.min.js"                 "node_modules/chart.js/dist/Chart.min.js"
  "js/script.js"                    "assets/script.js")
