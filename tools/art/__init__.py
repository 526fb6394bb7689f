# Drawing helpers shared by the asset generators: canvas and shapes, Hebrew lettering, icons,
# widgets, and one module per group of pictures that tools/gen_art.py writes into assets/.
