// A program that does nothing, linked with the whole of one of kovel's
// layers and with only the layers below it: it links only where no code of
// the layer calls into a layer above.
int main() { return 0; }
