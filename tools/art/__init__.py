# Drawing helpers shared by the asset generators.
