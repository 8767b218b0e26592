// The program of a layer's link check: the layer's whole archive is linked
// beside it, so every symbol the layer needs must come from the layer itself
// or from the layers it may use.
int main() { return 0; }
