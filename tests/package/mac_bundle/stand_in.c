/* The program the bundle test lays a bundle out around. */
int main (void)
{
    return 0;
}
